let () =
  let n = 1000000 in
  let t = Array.make n 0 in
  let acc = ref 0 in
  for _ = 1 to 10 do
    for i = 0 to n - 1 do t.(i) <- i land 511 done;
    let s = ref 0 in
    for i = 0 to n - 1 do s := !s + t.(i) done;
    acc := (!acc + !s) mod 100000007
  done;
  print_int !acc; print_newline ()
