// The plane merges in AVX2 code with GFNI's bit transposes
// (merge_planes_avx2_body.h).
#define MERGE_TARGET "avx2,gfni"
#define MERGE_GFNI 1
#define MERGE_NAME(name) name##Gfni
#include "merge_planes_avx2_body.h"
