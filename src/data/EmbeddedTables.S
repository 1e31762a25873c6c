// The generated tables, embedded byte for byte. The symbols carry the C++
// names of the declarations in HrirTable.h, ReverbResponse.h and
// MaskTable.h (namespace velto::data); the module keeps them hidden.

.macro velto_table name, file
  .section .rodata.\name, "a", @progbits
  .balign 64
  .globl \name
  .hidden \name
  .type \name, @object
\name:
  .incbin "\file"
  .size \name, . - \name
.endm

velto_table _ZN5velto4data14kHrirResponsesE, "hrir_responses.bin"
velto_table _ZN5velto4data13kHrirCellRunsE, "hrir_cell_runs.bin"
velto_table _ZN5velto4data15kReverbResponseE, "reverb_response.bin"
velto_table _ZN5velto4data10kMaskTableE, "mask_table.bin"

.section .note.GNU-stack, "", @progbits
