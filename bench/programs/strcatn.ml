let build () =
  let rec pieces i l = if i < 0 then l else pieces (i - 1) (string_of_int i :: l) in
  String.concat "" (pieces 999 [])
let () =
  let acc = ref 0 in
  for _ = 1 to 3000 do acc := !acc + String.length (build ()) done;
  print_int !acc; print_newline ()
