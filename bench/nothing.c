/* The floor for a small file: a statically linked program that starts and
   ends and does nothing in between. */
int main(void) { return 0; }
