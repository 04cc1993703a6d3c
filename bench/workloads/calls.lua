-- 1,000,000 calls of a two-parameter function.
local function add(a, b)
  return a + b
end
local total = 0
for i = 1, 1000000 do
  total = add(total, i)
end
print(total)
