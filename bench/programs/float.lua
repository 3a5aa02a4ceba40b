local function round(n)
  local x, s = 0.0, 0.0
  for i = 1, n do x = x + 0.5; s = s + x * 1.5 end
  return math.tointeger(s)
end
local acc = 0
for r = 1, 10000 do acc = (acc + round(1000)) % 1000000 end
print(acc)
