div.body { background-color: rgb(12, 34, 56); }
