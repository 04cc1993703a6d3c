-- A 15,000-element chain built, then 20 rounds of sort, sum, five searches
-- and reverse.
local nums = {}
for i = 1, 15000 do
  nums[i] = (i * 7919) % 15013
end
local function indexOf(t, v)
  for i = 1, #t do
    if t[i] == v then return i end
  end
  return -1
end
local function reverse(t)
  local n = #t
  for i = 1, n // 2 do
    t[i], t[n - i + 1] = t[n - i + 1], t[i]
  end
end
local found, total = 0, 0
for r = 1, 20 do
  table.sort(nums)
  local s = 0
  for i = 1, #nums do s = s + nums[i] end
  total = total + s
  found = found + indexOf(nums, r * 500)
  found = found + indexOf(nums, r * 700)
  found = found + indexOf(nums, 15013 - r)
  if indexOf(nums, r * 3) > 0 then found = found + 1 end
  if indexOf(nums, 0 - r) > 0 then found = found + 1 end
  reverse(nums)
end
print(total .. " " .. found .. " " .. indexOf(nums, 4242))
