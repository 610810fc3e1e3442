// Placeholder bodies; replaced by the real operations.
int main() { return 0; }
