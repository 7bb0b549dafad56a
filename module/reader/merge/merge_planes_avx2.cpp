// The plane merges in AVX2 code (merge_planes_avx2_body.h).
#define MERGE_TARGET "avx2"
#define MERGE_GFNI 0
#define MERGE_NAME(name) name##Avx2
#include "merge_planes_avx2_body.h"
