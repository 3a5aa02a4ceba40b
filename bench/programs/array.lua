local n = 1000000
local t = {}
for i = 1, n do t[i] = 0 end
local acc = 0
for r = 1, 10 do
  for i = 0, n - 1 do t[i + 1] = i & 511 end
  local s = 0
  for i = 1, n do s = s + t[i] end
  acc = (acc + s) % 100000007
end
print(acc)
