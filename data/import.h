// What an import does before anything is written: reading the CSV and
// checking each row against the columns, then putting the rows into the
// program's tables as the stock entry dialog's Insert would. Every problem
// is told as "NAME:LINE: ..." with the column where there is one.
#pragma once

#include "columns.h"

#include <string>
#include <string_view>
#include <vector>

namespace zebdata {

// One row of the input, checked: every field's value in the form stored.
struct Row {
    int line = 0;
    std::vector<std::u16string> values;  // by column of the list
};

// Reads and checks the whole input; false when any problem was found.
bool checkInput(const List& list, const std::string& name, std::string_view bytes, std::vector<Row>& rows,
                std::vector<std::string>& problems);

// What an import changed in the tables.
struct Changes {
    int rowsStored = 0;
    int symbolsAdded = 0;  // to the watch list, by lots
};

// Puts the rows into the program's tables after the rows in use (in their
// place with replace); a lot's symbol new on its exchange joins the watch
// list. Problems name the rows the tables cannot take: a full table, a
// symbol the watch list has already.
void applyRows(const List& list, const std::string& name, const std::vector<Row>& rows, bool replace, Changes& changes,
               std::vector<std::string>& problems);

}  // namespace zebdata
