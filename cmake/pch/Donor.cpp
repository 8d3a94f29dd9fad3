// Compiled only to carry the precompiled header that targets of its kind share.
int main()
{
    return 0;
}
