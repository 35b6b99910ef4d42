// layer_alone.cpp --- links one lower layer whole and nothing above it, so it must stand on its own
int main()
{
    return 0;
}
