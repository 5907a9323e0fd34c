// The peer of the process start measurement (bench/process_start.py): a
// minimal C++ program that reads the file a command reads and prints it.

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::cout << text << '\n';
  return in.bad() ? 1 : 0;
}
