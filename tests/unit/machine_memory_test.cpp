// The machine's own memory: the slots (default values without being written,
// texts kept on any page and released with the block) and the name table's
// nodes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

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

// The name table's nodes come from an arena that hands back what was given
// back: names bound, dropped and bound again keep their own slots.
TEST(BindingArena, NodesGivenBackServeLaterBindings) {
    GlobalNames names;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 5000; ++i) names.slotOf["element" + std::to_string(i)] = i + round;
        ASSERT_EQ(names.slotOf.size(), 5000u);
        for (int i = 0; i < 5000; i += 7) EXPECT_EQ(names.slotOf.at("element" + std::to_string(i)), i + round);
        std::erase_if(names.slotOf, [](const auto& binding) { return binding.second % 2 == 0; });
        for (const auto& [name, slot] : names.slotOf) EXPECT_EQ(name, "element" + std::to_string(slot - round));
        names.slotOf.clear();
    }
}

} // namespace
