/* The baseline for the argument cost benchmark: a program that is started with the same argument
 * vector as `ondrel-cli check` and does nothing with it. What it costs is what any program pays
 * to start and to receive its arguments. */
int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    return 0;
}
