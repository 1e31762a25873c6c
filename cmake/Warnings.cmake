# Warnings on for every target of the project (third-party code opts out).
function(velto_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
