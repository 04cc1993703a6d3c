-- Nested loops over a 1,000-element chain: 300 rounds of element reads and writes.
local c = {}
for i = 1, 1000 do
  c[i] = i
end
for r = 1, 300 do
  for i = 1, 1000 do
    c[i] = c[i] + r % 7
  end
end
local s = 0
for i = 1, #c do s = s + c[i] end
print(s .. " " .. c[500])
