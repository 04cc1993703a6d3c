// The machine's own memory: the slots (default values without being written,
// texts kept on any page and released with the block) and the name table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "vm/names.h"
#include "vm/slot_block.h"

namespace {

bool isDefault(const Value& v) {
    return v.type == ValueType::Integer && !v.initialized && !v.undefined && !v.isConst && v.logicValue == 0 &&
           v.intValue == 0 && v.floatValue == 0.0 && v.strValue.empty();
}

// The block takes zero pages for default values; a field with another
// default would send every machine back to writing all 20,000 slots.
TEST(SlotBlock, DefaultValueIsAllZeroBytes) {
    const Value v;
    unsigned char zero[sizeof(Value)] = {};
    EXPECT_EQ(std::memcmp(&v, zero, sizeof(Value)), 0);
}

TEST(SlotBlock, SlotsStartDefaultAndKeepWhatIsWritten) {
    const int touched[] = {0, 1, 127, 128, 9999, SLOT_COUNT - 129, SLOT_COUNT - 1};
    for (int round = 0; round < 2; ++round) { // a second block must not see the first one's values
        auto block = std::make_unique<SlotBlock>();
        SlotBlock::Array& slots = block->array();
        for (int i = 0; i < SLOT_COUNT; i += 97) EXPECT_TRUE(isDefault(slots[i])) << "slot " << i;
        for (int i : touched) {
            EXPECT_TRUE(isDefault(slots[i])) << "slot " << i;
            slots[i] = Value::string(Str("text of slot " + std::to_string(i)));
        }
        slots[128] = Value::integer(5); // a text replaced before the end
        for (int i : touched) {
            if (i == 128) continue;
            EXPECT_EQ(slots[i].strValue.str(), "text of slot " + std::to_string(i));
        }
        EXPECT_EQ(slots[128].intValue, 5);
    }
}

} // namespace

namespace {

// Bindings survive the table's growth where caches keep them: a slot's
// address stays valid and shows the name's current slot; texts kept only as
// slot names are not bound; iteration sees each bound name once.
TEST(NameTable, BindingsStayPutAsTheTableGrows) {
    GlobalNames names;
    names.nameSlot("shown", 3); // a slot's name only
    auto [first, added] = names.slotOf.try_emplace("element0", 0);
    ASSERT_TRUE(added);
    const int32_t* kept = &first->second;
    for (int i = 1; i < 5000; ++i) names.slotOf.try_emplace("element" + std::to_string(i), i);
    EXPECT_EQ(names.slotOf.size(), 5000u);
    EXPECT_EQ(names.find("shown"), nullptr);
    EXPECT_EQ(names.nameOf[3], "shown");
    EXPECT_EQ(names.nameOf[2], "");
    EXPECT_EQ(names.nameOf[99999], "");
    for (int i = 0; i < 5000; i += 7) EXPECT_EQ(names.slotOf.at("element" + std::to_string(i)), i);
    EXPECT_FALSE(names.slotOf.try_emplace("element0", 9).second);
    names.slotOf["element0"] = 17;
    EXPECT_EQ(*kept, 17);
    EXPECT_EQ(names.find("element0"), kept);

    names.slotOf.try_emplace("shown", 4); // now bound too, the slot's name unchanged
    EXPECT_EQ(*names.find("shown"), 4);
    std::set<std::string> seen;
    for (const auto& [name, slot] : names.slotOf) EXPECT_TRUE(seen.emplace(name).second) << name;
    EXPECT_EQ(seen.size(), 5001u);

    names.slotOf.clear();
    EXPECT_EQ(names.slotOf.size(), 0u);
    EXPECT_EQ(names.slotOf.begin(), names.slotOf.end());
    EXPECT_EQ(names.slotOf.count("element1"), 0u);
    EXPECT_EQ(names.nameOf[3], "shown");
    EXPECT_TRUE(names.slotOf.try_emplace("element1", 5).second);
    EXPECT_EQ(names.slotOf.size(), 1u);
}

// Names of any length and bytes, the empty one included, are kept apart.
TEST(NameTable, NamesOfAnyLength) {
    GlobalNames names;
    const std::string longName(100000, 'k');
    const std::string withZero("a\0b", 3);
    const std::string texts[] = {"", "a", longName, longName + "x", withZero, std::string("a\0c", 3)};
    for (int32_t i = 0; i < 6; ++i) names.slotOf.try_emplace(texts[i], i);
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(*names.find(texts[i]), i) << i;
    names.nameSlot(longName, 8);
    EXPECT_EQ(names.nameOf[8], longName);
    names.nameSlot("", 8);
    EXPECT_EQ(names.nameOf[8], "");
}

} // namespace
