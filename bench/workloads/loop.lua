-- A counting loop summing 1 to 10,000,000.
local total = 0
for i = 1, 10000000 do
  total = total + i
end
print(total)
