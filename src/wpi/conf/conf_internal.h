// Pieces shared by the reader of the service-name file and its key table.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "base/check.h"
#include "base/chars.h"
#include "base/dlist.h"
#include "wv/os_mem.h"
#include "wv/utl_str.h"
#include "wv/wv_svc_conf.h"

namespace wv::conf
{

// The system configuration directory, searched for the file when WV_SVC_PATH
// does not lead to it: CONF_SVC_SYS_DIR. Only tests point it elsewhere, so
// that they neither depend on the machine's own file nor write one there.
extern const char *g_sys_dir;

// Every block of the reader (file buffer, records, texts, nodes, arrays) comes
// from here and goes back here, so that the records can be handed to and
// freed by any module of the product with the system's plain allocator.
WV_MUST_USE inline void *conf_mem_alloc(size_t size)
{
    return os_malloc(size);
}
inline void conf_mem_free(void *p)
{
    os_free(p);
}

// A heap text that may hold a secret (passwords in SSL_CONFIG, DUMP_PASSWORD,
// connect strings) is wiped before its memory goes back.
inline void conf_free_text(char *text)
{
    if (text == nullptr)
        return;
    explicit_bzero(text, strlen(text));
    conf_mem_free(text);
}

// A terminated copy of len bytes, or null when memory is short.
WV_MUST_USE inline char *conf_dup_text(const char *text, size_t len)
{
    if (len == SIZE_MAX)
        return nullptr;
    char *p = static_cast<char *>(conf_mem_alloc(len + 1));
    if (p == nullptr)
        return nullptr;
    memcpy(p, text, len);
    p[len] = '\0';
    return p;
}

using wv::is_blank;

// Narrows [*b, *e) past blanks and tabs at both ends.
inline void trim_blanks(const char **b, const char **e)
{
    while (*b < *e && is_blank(**b))
        (*b)++;
    while (*e > *b && is_blank((*e)[-1]))
        (*e)--;
}

// Equal texts of equal length, letters compared without regard to case.
inline bool same_word(const char *a, size_t alen, const char *b, size_t blen)
{
    return alen == blen && alen <= UINT32_MAX &&
           wv_strncmp_ncs(a, b, static_cast<uint32_t>(alen)) == 0;
}

// The service list and the remap lists: doubly linked, with a count, a head
// and a tail; new entries go at the tail; names compare without regard to
// case.
template <typename List, typename Node> void list_append(List *list, Node *node)
{
    wv::dlist::append<&List::head, &List::tail, &List::count, &Node::prev, &Node::next>(list, node);
}

template <typename List, typename Node> void list_unlink(List *list, Node *node)
{
    wv::dlist::unlink<&List::head, &List::tail, &List::count, &Node::prev, &Node::next>(list, node);
}

template <typename List, typename FreeNode> void list_free(List *list, FreeNode free_node)
{
    if (list == nullptr)
        return;
    auto *n = list->head;
    while (n != nullptr) {
        auto *next = n->next;
        free_node(n);
        n = next;
    }
    list->count = 0;
    list->head = list->tail = nullptr;
}

// The first entry whose name (name_of(entry)) equals name.
template <typename List, typename NameOf>
auto list_find(const List *list, const char *name, NameOf name_of) -> decltype(list->head)
{
    if (list == nullptr || name == nullptr)
        return nullptr;
    for (auto *n = list->head; n != nullptr; n = n->next) {
        if (wv_mb_stricmp(name_of(n), name, 0) == 0)
            return n;
    }
    return nullptr;
}

// Reads the text of a service-name file (size bytes, which need no
// terminator) into conf, initialised by the caller. The text is changed in
// place: keys, values and names are ended with zero bytes. The file path
// reads through here, as may any caller holding the text in memory. Answers
// 1, or CONF_E_NO_MEMORY when something was lost for want of memory.
int32_t conf_read_buffer(uint32_t options, conf_global_conf *conf, char *text, uint32_t size);

} // namespace wv::conf
