#pragma once

// PFFFT's setup constructor, safe when memory runs out: a null result, and
// nothing allocated, where pffft_new_setup would write through a failed
// allocation. Every other PFFFT function is used from pffft.h as it is.
#include "pffft.h"

#ifdef __cplusplus
extern "C" {
#endif

PFFFT_Setup* velto_pffft_new_setup(int n, pffft_transform_t transform);

#ifdef __cplusplus
}
#endif
