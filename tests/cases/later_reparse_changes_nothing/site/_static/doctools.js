// Strings that look like names: none of them is a link of the copy.
var Documentation = {
  init: function () {
    var body = document.querySelector("div.body");
    var prompts = document.querySelectorAll('.gp');
    var size = '1.2em';
    var pages = ["index.html", "news.html", "search.html?q=x"];
    return [body, prompts, size, pages];
  },
};
