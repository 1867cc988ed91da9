/* The SQL type descriptor: a type code qualified by a length, a precision
   word and a few further words; copied by value, whole. */
#ifndef WV_NTYPE_H
#define WV_NTYPE_H

#include <stdint.h>

#include "wv/wv_base.h"

WV_BEGIN_DECLS

typedef struct ntype {
    uint16_t type; /* type code */
    uint16_t len;  /* byte length; DEC precision; fixed width */
    uint16_t prec; /* precision word, by type code */
    uint16_t clen; /* length in characters when prec is 7 or 8 */
    void *desc;    /* class, record or array description, else null */
    uint64_t aux;
    uint64_t ext;
} ntype;

/* The head of a class description that the descriptor writer and the type
   names look at. */
typedef struct ntype_class_head {
    int32_t kind;     /* the class id: 2 a cursor class, described as a result
                         set; 0xE000064 up the built-in spatial classes */
    const char *name; /* the class's own name, or null */
} ntype_class_head;

/* The head of a record description: its name, or null. */
typedef struct ntype_record_head {
    const char *name;
} ntype_record_head;

WV_END_DECLS

#endif /* WV_NTYPE_H */
