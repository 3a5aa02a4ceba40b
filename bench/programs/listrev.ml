let rec upto i l = if i = 0 then l else upto (i - 1) (i :: l)
let rec rev l acc = match l with [] -> acc | h :: t -> rev t (h :: acc)
let () =
  let l = ref (upto 100000 []) in
  for _ = 1 to 41 do l := rev !l [] done;
  print_int (List.hd !l); print_newline ()
