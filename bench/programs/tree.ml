type tree = Nil | Node of tree * tree
let rec make d = if d = 0 then Nil else Node (make (d - 1), make (d - 1))
let rec check t = match t with Nil -> 0 | Node (l, r) -> 1 + check l + check r
let () =
  let acc = ref 0 in
  for _ = 1 to 20 do acc := !acc + check (make 16) done;
  print_int !acc; print_newline ()
