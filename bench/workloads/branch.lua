-- 3,000,000 rounds of if / else with %.
local small, large = 0, 0
for i = 1, 3000000 do
  if i % 3 == 0 then
    small = small + 1
  else
    large = large + i % 5
  end
end
print(small .. " " .. large)
