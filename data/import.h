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
    bool asKept = false;                 // from a file in an export's form
};

// Whether a column the list does not have refuses the input (--strict)
// rather than being left out with a warning.
extern bool StrictColumns;

// Reads and checks the whole input; false when any problem was found.
// Values taken but worth a word (a date kept as it is) are told in
// warnings. A cell guarded against spreadsheets ("'=...") loses its "'".
// A file in the form an export writes (every column, in the export's
// order) may be one, and its values are taken as Zeb keeps them; any
// other was made by a person, and is checked as the stock entry checks
// what is typed.
bool checkInput(const List& list, const std::string& name, std::string_view bytes, std::vector<Row>& rows,
                std::vector<std::string>& problems, std::vector<std::string>& warnings);

// What an import changed in the tables.
struct Changes {
    int rowsBefore = 0;  // in the list, before the import
    int rowsStored = 0;
    std::vector<std::string> symbolsAdded;  // to the watch list, by lots ("IBM on exchange U")
};

// Puts the rows into the program's tables after the rows in use (in their
// place with replace). A lot's symbol new on its exchange joins the watch
// list as Insert adds it, and a full watch list is told as Insert tells it,
// the lot being added all the same; but with replace, a symbol that the
// lots replaced held off the watch list stays off it: the user took it
// off. Problems name the rows the tables cannot take: a full table, a
// symbol the watch list has already, or one twice in a file a person made.
void applyRows(const List& list, const std::string& name, const std::vector<Row>& rows, bool replace, Changes& changes,
               std::vector<std::string>& problems, std::vector<std::string>& warnings);

// The symbols of lots in the tables that the watch list does not hold, as
// "IBM on exchange U", each once: their prices are not refreshed.
std::vector<std::string> symbolsOffTheWatchList();

}  // namespace zebdata
