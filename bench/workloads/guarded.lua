-- A when block entered 300,000 times; every 1,000th round its body fails.
local caught, total = 0, 0
for i = 1, 300000 do
  local ok = pcall(function()
    total = total + i % 7
    if i % 1000 == 0 then
      error("nope")
    end
  end)
  if not ok then caught = caught + 1 end
end
print(total .. " " .. caught)
