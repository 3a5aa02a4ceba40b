let () = print_int 0; print_newline ()
