// A compact one-line text form of syntax trees, for tests and debugging.
//
//   literals      5   1.5   "text"   TRUE / FALSE / MAYBE
//   variables     name
//   operators     ADD(left, right), NEGATE(x), NOT(x); a missing node is _
//   assignment    STORE(name, value), STORE const(...), WRITE(v1, v2)
//   other kinds   KIND(name field=value ...), lists as [a, b] and
//                 statement lists as {s1; s2}; the op of a kind other than
//                 OPERATION is not shown
#pragma once
#include <string>

#include "parser/ast.h"

// One node (and what hangs off it); `lines` appends @line to nodes that have one.
std::string dumpNode(const ASTNode* node, bool lines = false);
// A statement list followed through `next`, joined with "; ".
std::string dumpList(const ASTNode* first, bool lines = false);
