local function build()
  local s = ""
  for i = 0, 999 do s = s .. tostring(i) end
  return s
end
local acc = 0
for r = 1, 300 do acc = acc + #build() end
print(acc)
