local function build()
  local t = {}
  for i = 0, 999 do t[#t + 1] = tostring(i) end
  return table.concat(t)
end
local acc = 0
for r = 1, 3000 do acc = acc + #build() end
print(acc)
