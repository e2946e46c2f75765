// Entry of the job tool: telmic <code> [<parameter>]
int main() { return 0; }
