#ifndef FNV_TEXTFILE_H
#define FNV_TEXTFILE_H

#include <cstddef>
#include <string>
#include <string_view>

// The whole content of a user's input file.
class TextFile {
public:
  // Throws InputError "PATH: cannot open: reason" (also for a name holding a
  // NUL byte), "PATH: is a directory" or "PATH: cannot read: reason".
  static std::string Read(const std::string& path);
  // Throws the InputError of Read for a name that holds a NUL byte or names
  // a folder, for a caller that takes more from the name before reading; a
  // file that cannot be opened is left to Read.
  static void CheckName(const std::string& path);

  // A user's input file read in blocks, with the errors of Read: memory for
  // one block, however long the file.
  class Blocks {
  public:
    explicit Blocks(const std::string& path);
    ~Blocks();
    Blocks(const Blocks&) = delete;
    Blocks& operator=(const Blocks&) = delete;
    // Appends up to `size` bytes to text; 0 at the end of the file.
    std::size_t ReadInto(std::string& text, std::size_t size);
    // Moves unread (the end of a window into buffer, or empty) to the front
    // of buffer and reads up to `size` bytes after it, their count into
    // read (0 at the end of the file); returns the new window. The buffer
    // only grows, so that its bytes are cleared once, not for every block.
    std::string_view Refill(std::string& buffer, std::string_view unread, std::size_t size, std::size_t& read);

  private:
    std::string path;
    int fd = -1;
  };
};

#endif
