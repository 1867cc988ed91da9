// The generated mapping tables (see tools/gen_codepages).
#include "pub/cp/cp_tables.h"

namespace wv::cp
{
#include "pub/cp/cp_tables_gbk.inc"
#include "pub/cp/cp_tables_gb18030.inc"
#include "pub/cp/cp_tables_big5.inc"
#include "pub/cp/cp_tables_eucjp.inc"
#include "pub/cp/cp_tables_euckr.inc"
#include "pub/cp/cp_tables_single.inc"
} // namespace wv::cp
