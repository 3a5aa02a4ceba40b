local function make(d) if d == 0 then return nil else return {make(d - 1), make(d - 1)} end end
local function check(t) if t == nil then return 0 else return 1 + check(t[1]) + check(t[2]) end end
local acc = 0
for i = 1, 20 do acc = acc + check(make(16)) end
print(acc)
