// Doubly linked lists kept as a head, a tail and a count in one record and
// two links in each node, named by member pointers so that every module's
// records serve as they are laid out.
#pragma once

namespace wv::dlist
{

// Appends node at the tail.
template <auto Head, auto Tail, auto Count, auto Prev, auto Next, typename List, typename Node>
inline void append(List *list, Node *node)
{
    node->*Prev = list->*Tail;
    node->*Next = nullptr;
    if (list->*Tail != nullptr)
        (list->*Tail)->*Next = node;
    else
        list->*Head = node;
    list->*Tail = node;
    ++(list->*Count);
}

// Takes node out of the list; its links are cleared.
template <auto Head, auto Tail, auto Count, auto Prev, auto Next, typename List, typename Node>
inline void unlink(List *list, Node *node)
{
    if (node->*Prev != nullptr)
        (node->*Prev)->*Next = node->*Next;
    else
        list->*Head = node->*Next;
    if (node->*Next != nullptr)
        (node->*Next)->*Prev = node->*Prev;
    else
        list->*Tail = node->*Prev;
    node->*Prev = nullptr;
    node->*Next = nullptr;
    --(list->*Count);
}

} // namespace wv::dlist
