#include "viewer/startup.h"

int main(int argc, char **argv) { orvex_main(argc, argv); }
