"""A console program."""


def main():
    print("Hello from Kestrix")


if __name__ == "__main__":
    main()
