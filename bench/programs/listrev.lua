local l = nil
for i = 100000, 1, -1 do l = {i, l} end
local function rev(l)
  local acc = nil
  while l do acc = {l[1], acc}; l = l[2] end
  return acc
end
for n = 1, 41 do l = rev(l) end
print(l[1])
