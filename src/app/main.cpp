/*
 * Entry point: passes the command-line arguments to runApplication and returns its exit status.
 */
#include "app/Application.h"

int main(int argc, char** argv) { return velto::runApplication(argc, argv); }
