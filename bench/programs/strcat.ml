let build () =
  let s = ref "" in
  for i = 0 to 999 do s := !s ^ string_of_int i done;
  !s
let () =
  let acc = ref 0 in
  for _ = 1 to 300 do acc := !acc + String.length (build ()) done;
  print_int !acc; print_newline ()
