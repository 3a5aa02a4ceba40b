let round n =
  let x = ref 0.0 and s = ref 0.0 in
  for _ = 1 to n do x := !x +. 0.5; s := !s +. !x *. 1.5 done;
  int_of_float !s
let () =
  let acc = ref 0 in
  for _ = 1 to 10000 do acc := (!acc + round 1000) mod 1000000 done;
  print_int !acc; print_newline ()
