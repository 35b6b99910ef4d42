// doshost_alone.cpp --- links the whole host layer and nothing else, so it must stand on its own
int main()
{
    return 0;
}
