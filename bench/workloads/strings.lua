-- String building by concatenation, 20,000 rounds.
local s = ""
for i = 1, 20000 do
  s = s .. (i % 10)
end
print(s)
