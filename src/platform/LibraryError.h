#pragma once
// The errors of the instrument data library. Every error the library raises derives from
// LibraryError (a std::runtime_error), so a caller can catch the library's errors as one family
// or as any standard exception; what() is the text that reaches the logs and message boxes.
//
//   LibraryError   a refused argument or request, with the library's own texts:
//                  "file name is empty", "file not exist", "not valid TGeoType",
//                  "TQuadripole::getElectrodeName index : 4 not valid".
//   IndexError     an index at or past the end of a table or array: "invalid vector<T> subscript"
//                  for the record and path tables, "invalid array<T, N> subscript" for a fixed
//                  array read, and "<i>>=<bound>" (for instance "20>=20") for a fixed array write.
//   FormatError    a file or a record that breaks its layout (a count larger than the bytes that
//                  remain or than the format allows, data that ends inside a record), and a value
//                  that a writer cannot store in a form the reader accepts back.
//   FileError      a file that exists but cannot be opened, read, written, closed or renamed.
//   FileBusyError  a FileError: a file that another program keeps locked ("... is in use by
//                  another program"); trying again later may succeed.
//   FileUnconfirmedError  a FileError: a file that was written whole and put in place under its
//                  name, but whose folder the disk did not flush ("cannot flush the folder of
//                  ..."): it holds the new content, which a power cut could still take back.
//
// Texts that the original program raised as bare 8-bit strings or as std::out_of_range are raised
// here with the same text as LibraryError or IndexError, so a handler that logs "the exception's
// text" logs the same words.
//
// GeographicLib's own GeographicErr (also a std::runtime_error) passes through unchanged from the
// coordinate conversions.

#include <stdexcept>
#include <string>

class LibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IndexError : public LibraryError {
 public:
  using LibraryError::LibraryError;
};

class FormatError : public LibraryError {
 public:
  using LibraryError::LibraryError;
};

class FileError : public LibraryError {
 public:
  using LibraryError::LibraryError;
};

class FileBusyError : public FileError {
 public:
  using FileError::FileError;
};

class FileUnconfirmedError : public FileError {
 public:
  using FileError::FileError;
};
