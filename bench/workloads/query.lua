-- An exe query with a filter over a 15,000-element chain, 40 rounds.
local nums = {}
for i = 1, 15000 do
  nums[i] = (i * 7919) % 15013
end
for r = 1, 40 do
  local out = {}
  for _, v in ipairs(nums) do
    if v % 250 == r then out[#out + 1] = v * 2 + r end
  end
  print(table.concat(out, " "))
end
