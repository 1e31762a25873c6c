// The generated tables, embedded byte for byte. The symbols carry the C++
// names of the declarations in HrirTable.h, ReverbResponse.h and
// MaskTable.h (namespace velto::data); the module keeps them hidden. One
// form per object format: ELF (Linux, Android), COFF (Windows) and Mach-O
// (macOS, iOS), each in its own assembler's words. ELF's section type is
// spelled %progbits, which 32-bit ARM's assembler reads ("@" starts a
// comment there) as x86's and AArch64's do.

#if defined(__ELF__)
.macro velto_table name, file
  .section .rodata.\name, "a", %progbits
  .balign 64
  .globl \name
  .hidden \name
  .type \name, %object
\name:
  .incbin "\file"
  .size \name, . - \name
.endm
#elif defined(_WIN32) && !defined(__i386__)
// A read-only data section of its own per table ("dr"); symbols of a DLL
// are exported only when a .def file or dllexport says so, which none does.
.macro velto_table name, file
  .section .rdata$\name, "dr"
  .balign 64
  .globl \name
\name:
  .incbin "\file"
.endm
#elif defined(_WIN32)
// 32-bit Windows prefixes C and C++ names with an underscore.
.macro velto_table name, file
  .section .rdata$\name, "dr"
  .balign 64
  .globl _\name
_\name:
  .incbin "\file"
.endm
#elif defined(__APPLE__)
// Mach-O prefixes C and C++ names with an underscore; private_extern is
// ELF's hidden.
.macro velto_table name, file
  .const_data
  .p2align 6
  .globl _\name
  .private_extern _\name
_\name:
  .incbin "\file"
.endm
#else
#error "an object format without a form here: ELF, COFF and Mach-O have one"
#endif

velto_table _ZN5velto4data14kHrirResponsesE, "hrir_responses.bin"
velto_table _ZN5velto4data13kHrirCellRunsE, "hrir_cell_runs.bin"
velto_table _ZN5velto4data15kReverbResponseE, "reverb_response.bin"
velto_table _ZN5velto4data10kMaskTableE, "mask_table.bin"

#if defined(__ELF__)
.section .note.GNU-stack, "", %progbits
#endif
