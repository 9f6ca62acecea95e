// ondrel-cli: the card checker and the random search for scripts and test pipelines.
#include "CliApp.h"

int main(int argc, char** argv)
{
    return ondrel::cli::RunCliApp(argc, argv);
}
