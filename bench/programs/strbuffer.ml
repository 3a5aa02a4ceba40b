let build () =
  let b = Buffer.create 4096 in
  for i = 0 to 999 do Buffer.add_string b (string_of_int i) done;
  Buffer.length b
let () =
  let acc = ref 0 in
  for _ = 1 to 3000 do acc := !acc + build () done;
  print_int !acc; print_newline ()
