// Object columns of the test peer: results whose column records carry a
// type description (written after the records, as a server does), and the
// one-value result a type describe query reads.
//
// This is test code: nothing of it is part of the library.
#pragma once

#include <stdint.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "wv_peer_stmt.h"

namespace wvpeer
{

// A query of one column: its record, the type description of an object
// column (empty for any other), and one row per value (nullopt: NULL), all
// rows in the execute reply.
SqlResult obj_query(const DescRec &col, const Bytes &type_form,
                    const std::vector<std::optional<Bytes>> &values, uint16_t level = 12);

// The same query answered in column batches, one packed item a row: the
// item's type word is the column's own code (CLASS 119, ARRAY 117, RECORD
// 121 as its record says) and each value the object's bytes as a
// variable-length cell (blank word, length word, bytes).
SqlResult obj_batch_query(const DescRec &col, const Bytes &type_form,
                          const std::vector<std::optional<Bytes>> &values);

// The describe query's answer: one VARBINARY value holding the description.
SqlResult describe_answer(const Bytes &type_form);

// A statement with one object parameter described by the server (prepare
// reply: the record, then the description) and no result.
SqlResult obj_param_stmt(const DescRec &param, const Bytes &type_form);

// The schema-name query of a class (one output parameter): the name as
// the value of its parameter, or NULL when name is nullopt.
SqlResult schema_answer(const std::optional<std::string> &name);

// The objects of the peer program: the class PERSON (ID INT, NAME
// VARCHAR(20), ADDR a record of CITY VARCHAR(10) and ZIP INT) described by
// "SELECT SF_DESCRIBE_TYPE('"PERSON"')", "SELECT P FROM PEOPLE" of two rows,
// and "INSERT INTO PEOPLE VALUES(?)" with one PERSON parameter.
void add_object_results(std::map<std::string, SqlResult> &results);

} // namespace wvpeer
