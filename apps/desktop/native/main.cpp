/*
 * Program entry: passes argc and argv to run_app and returns its result as the exit status.
 */
#include "native/shell/gtk/run_app.hpp"

int main(int argc, char** argv) { return zorvane::run_app(argc, argv); }
